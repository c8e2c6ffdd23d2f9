# Perl's MIME-tools (MIME::Entity), names as RFC 2047 words where not ASCII.
use strict;
use warnings;
use Encode ();
use JSON::PP ();
use MIME::Base64 ();
use MIME::Entity;
use MIME::Words qw(encode_mimeword);

sub header_text {
    my ($text) = @_;
    return $text if $text !~ /[^\x20-\x7e]/;
    return encode_mimeword(Encode::encode('UTF-8', $text), 'Q', 'UTF-8');
}

sub compose {
    my ($letter) = @_;
    my $top = MIME::Entity->build(Type => 'multipart/mixed', From => 'alice@example.org',
                                  To => 'bob@example.net', Subject => header_text($letter->{subject}));
    $top->attach(Type => 'text/html', Charset => 'UTF-8', Encoding => 'quoted-printable',
                 Data => Encode::encode('UTF-8', $letter->{html}));
    for my $attachment (@{$letter->{attachments}}) {
        $top->attach(Type => 'application/octet-stream', Encoding => 'base64',
                     Filename => header_text($attachment->{name}),
                     Data => MIME::Base64::decode_base64($attachment->{data}));
    }
    return $top->stringify;
}

my $letters = JSON::PP->new->decode(do { local $/; <STDIN> });
print JSON::PP->new->encode([map { MIME::Base64::encode_base64(compose($_), '') } @$letters]);
