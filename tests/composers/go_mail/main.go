// Go's standard library: mime/multipart, mime/quotedprintable and mime's
// RFC 2047 words, as Go programs that send mail write it.
package main

import (
	"bytes"
	"encoding/base64"
	"encoding/json"
	"fmt"
	"mime"
	"mime/multipart"
	"mime/quotedprintable"
	"net/textproto"
	"os"
)

type attachment struct {
	Name string `json:"name"`
	Data string `json:"data"`
}

type letter struct {
	Subject     string       `json:"subject"`
	HTML        string       `json:"html"`
	Attachments []attachment `json:"attachments"`
}

// base64Width is the line length MIME asks for.
const base64Width = 76

func compose(s letter) []byte {
	var out bytes.Buffer
	body := multipart.NewWriter(&out)
	var head bytes.Buffer
	fmt.Fprintf(&head, "From: alice@example.org\r\nTo: bob@example.net\r\n")
	fmt.Fprintf(&head, "Subject: %s\r\nMIME-Version: 1.0\r\n", mime.QEncoding.Encode("utf-8", s.Subject))
	fmt.Fprintf(&head, "Content-Type: multipart/mixed; boundary=%s\r\n\r\n", body.Boundary())
	html := textproto.MIMEHeader{}
	html.Set("Content-Type", "text/html; charset=utf-8")
	html.Set("Content-Transfer-Encoding", "quoted-printable")
	part, _ := body.CreatePart(html)
	qp := quotedprintable.NewWriter(part)
	qp.Write([]byte(s.HTML))
	qp.Close()
	for _, a := range s.Attachments {
		data, _ := base64.StdEncoding.DecodeString(a.Data)
		header := textproto.MIMEHeader{}
		header.Set("Content-Type", "application/octet-stream")
		header.Set("Content-Transfer-Encoding", "base64")
		header.Set("Content-Disposition", mime.FormatMediaType("attachment", map[string]string{"filename": a.Name}))
		part, _ := body.CreatePart(header)
		encoded := base64.StdEncoding.EncodeToString(data)
		for len(encoded) > base64Width {
			fmt.Fprintf(part, "%s\r\n", encoded[:base64Width])
			encoded = encoded[base64Width:]
		}
		fmt.Fprintf(part, "%s\r\n", encoded)
	}
	body.Close()
	return append(head.Bytes(), out.Bytes()...)
}

func main() {
	var letters []letter
	if err := json.NewDecoder(os.Stdin).Decode(&letters); err != nil {
		os.Exit(1)
	}
	var out []string
	for _, s := range letters {
		out = append(out, base64.StdEncoding.EncodeToString(compose(s)))
	}
	json.NewEncoder(os.Stdout).Encode(out)
}
