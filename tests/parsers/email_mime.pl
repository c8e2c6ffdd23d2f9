# Perl's Email::MIME.
use strict;
use warnings;
use Email::MIME;
use JSON::PP ();
use MIME::Base64 ();

sub read_message {
    my ($raw) = @_;
    my (@names, @html);
    my $message = eval { Email::MIME->new($raw) };
    return { names => \@names, html => \@html } unless $message;
    my @parts;
    eval { $message->walk_parts(sub { push @parts, $_[0] unless $_[0]->subparts }) };
    for my $part (@parts) {
        my $name = eval { $part->filename };
        push @names, $name if defined $name && length $name;
        my $type = lc(eval { $part->content_type } // '');
        next unless $type =~ m{^\s*text/html\b};
        my $text = eval { $part->body_str };
        $text = eval { $part->body } unless defined $text;
        push @html, $text // '';
    }
    return { names => \@names, html => \@html };
}

local $/;
my $messages = JSON::PP::decode_json(<STDIN>);
print JSON::PP->new->utf8->encode([map { read_message(MIME::Base64::decode_base64($_)) } @$messages]);
