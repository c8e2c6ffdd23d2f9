"""Certificates for TLS tests, made with the openssl command: a throwaway
certificate authority and the server certificates it issues."""

import os
import subprocess

# The names a good certificate is issued to, as subject alternative names.
GOOD_NAMES = "DNS:localhost,IP:127.0.0.1"


def openssl(*arguments):
    subprocess.run(["openssl"] + list(arguments), check=True, capture_output=True, timeout=60)


class Authority:
    """A throwaway certificate authority in folder, named name."""

    def __init__(self, folder, name):
        self.folder = folder
        self.certificate = os.path.join(folder, name + ".pem")
        self.key = os.path.join(folder, name + ".key")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                "-subj", "/CN=Vossmarel test " + name, "-keyout", self.key,
                "-out", self.certificate, "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def issue(self, name, alternative_names, days=2):
        """A server certificate for alternative_names, valid for days (a
        negative count: expired that long ago): (its file, its key's file)."""
        certificate = os.path.join(self.folder, name + ".pem")
        key = os.path.join(self.folder, name + ".key")
        request = os.path.join(self.folder, name + ".csr")
        extensions = os.path.join(self.folder, name + ".ext")
        with open(extensions, "w") as out:
            out.write("subjectAltName=%s\nextendedKeyUsage=serverAuth\n"
                      "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                      % alternative_names)
        openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name,
                "-keyout", key, "-out", request)
        openssl("x509", "-req", "-in", request, "-CA", self.certificate, "-CAkey", self.key,
                "-CAcreateserial", "-days", str(days), "-extfile", extensions, "-out", certificate)
        return certificate, key
