// Go's standard library: net/mail, mime and mime/multipart.
package main

import (
	"bytes"
	"encoding/base64"
	"encoding/json"
	"io"
	"mime"
	"mime/multipart"
	"net/mail"
	"net/textproto"
	"os"
	"strings"
)

type result struct {
	Names []string `json:"names"`
	HTML  []string `json:"html"`
}

// maxDepth bounds the nesting the adapter follows, as a client would.
const maxDepth = 32

var words = new(mime.WordDecoder)

func readEntity(header textproto.MIMEHeader, body io.Reader, out *result, depth int) {
	mediaType, params, _ := mime.ParseMediaType(header.Get("Content-Type"))
	if _, disposition, err := mime.ParseMediaType(header.Get("Content-Disposition")); err == nil &&
		disposition["filename"] != "" {
		out.Names = append(out.Names, disposition["filename"])
	} else if params["name"] != "" {
		name, err := words.DecodeHeader(params["name"])
		if err != nil {
			name = params["name"]
		}
		out.Names = append(out.Names, name)
	}
	if strings.HasPrefix(mediaType, "multipart/") && depth < maxDepth {
		reader := multipart.NewReader(body, params["boundary"])
		for {
			part, err := reader.NextPart()
			if err != nil {
				return
			}
			readEntity(part.Header, part, out, depth+1)
		}
	}
	if mediaType != "text/html" {
		return
	}
	if strings.EqualFold(strings.TrimSpace(header.Get("Content-Transfer-Encoding")), "base64") {
		body = base64.NewDecoder(base64.StdEncoding, &newlineDropper{body})
	}
	text, _ := io.ReadAll(body)
	out.HTML = append(out.HTML, string(text))
}

// newlineDropper passes base64 text on without its line ends.
type newlineDropper struct{ r io.Reader }

func (d *newlineDropper) Read(p []byte) (int, error) {
	n, err := d.r.Read(p)
	kept := p[:0]
	for _, c := range p[:n] {
		if c != '\r' && c != '\n' {
			kept = append(kept, c)
		}
	}
	return len(kept), err
}

func main() {
	var messages []string
	if err := json.NewDecoder(os.Stdin).Decode(&messages); err != nil {
		os.Exit(1)
	}
	results := []result{}
	for _, encoded := range messages {
		raw, _ := base64.StdEncoding.DecodeString(encoded)
		out := result{Names: []string{}, HTML: []string{}}
		if message, err := mail.ReadMessage(bytes.NewReader(raw)); err == nil {
			readEntity(textproto.MIMEHeader(message.Header), message.Body, &out, 0)
		}
		results = append(results, out)
	}
	json.NewEncoder(os.Stdout).Encode(results)
}
