# Perl's Email::MIME, which encodes names and subject itself.
use strict;
use warnings;
use JSON::PP ();
use MIME::Base64 ();
use Email::MIME;

sub compose {
    my ($letter) = @_;
    my @parts = (Email::MIME->create(
        attributes => {content_type => 'text/html', charset => 'UTF-8',
                       encoding => 'quoted-printable'},
        body_str => $letter->{html}));
    for my $attachment (@{$letter->{attachments}}) {
        push @parts, Email::MIME->create(
            attributes => {content_type => 'application/octet-stream', encoding => 'base64',
                           disposition => 'attachment', filename => $attachment->{name},
                           name => $attachment->{name}},
            body => MIME::Base64::decode_base64($attachment->{data}));
    }
    my $message = Email::MIME->create(
        header_str => [From => 'alice@example.org', To => 'bob@example.net',
                       Subject => $letter->{subject}],
        parts => \@parts);
    return $message->as_string;
}

my $letters = JSON::PP->new->decode(do { local $/; <STDIN> });
print JSON::PP->new->encode([map { MIME::Base64::encode_base64(compose($_), '') } @$letters]);
