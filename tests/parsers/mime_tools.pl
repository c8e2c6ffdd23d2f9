# Perl's MIME-tools (MIME::Parser), kept in memory; text in its charset.
use strict;
use warnings;
use Encode ();
use JSON::PP ();
use MIME::Base64 ();
use MIME::Parser;

sub text_of {
    my ($bytes, $charset) = @_;
    # A name the parser has decoded already is text.
    return $bytes if utf8::is_utf8($bytes);
    my $encoding = Encode::find_encoding($charset || 'us-ascii') || Encode::find_encoding('latin1');
    my $text = eval { $encoding->decode($bytes) };
    return defined $text ? $text : Encode::decode('latin1', $bytes);
}

sub read_message {
    my ($raw) = @_;
    my $parser = MIME::Parser->new;
    $parser->output_to_core(1);
    $parser->tmp_to_core(1);
    $parser->extract_uuencode(1);
    my $entity = eval { $parser->parse_data($raw) };
    my (@names, @html);
    return { names => \@names, html => \@html } unless $entity;
    for my $part ($entity->parts_DFS) {
        next if $part->parts;
        my $name = $part->head->recommended_filename;
        push @names, text_of($name, 'utf-8') if defined $name && length $name;
        next unless $part->bodyhandle;
        if ($part->effective_type eq 'text/html') {
            push @html, text_of($part->bodyhandle->as_string,
                                $part->head->mime_attr('content-type.charset'));
        }
    }
    return { names => \@names, html => \@html };
}

local $/;
my $messages = JSON::PP::decode_json(<STDIN>);
print JSON::PP->new->utf8->encode([map { read_message(MIME::Base64::decode_base64($_)) } @$messages]);
