<?php
// PHP's mailparse extension; text converted from its charset with iconv.
function read_message($raw) {
    $names = [];
    $html = [];
    $message = mailparse_msg_create();
    mailparse_msg_parse($message, $raw);
    foreach (mailparse_msg_get_structure($message) as $section) {
        $part = mailparse_msg_get_part($message, $section);
        $data = mailparse_msg_get_part_data($part);
        if (count(mailparse_msg_get_structure($part)) > 1) {
            continue;
        }
        $name = $data['disposition-filename'] ?? ($data['content-name'] ?? '');
        if ($name !== '') {
            $names[] = $name;
        }
        if (strtolower($data['content-type'] ?? '') === 'text/html') {
            $text = mailparse_msg_extract_part($part, $raw, null);
            $converted = @iconv($data['content-charset'] ?? 'us-ascii', 'UTF-8//IGNORE', $text);
            $html[] = $converted === false ? utf8_encode($text) : $converted;
        }
    }
    mailparse_msg_free($message);
    return ['names' => $names, 'html' => $html];
}

$results = [];
foreach (json_decode(stream_get_contents(STDIN)) as $message) {
    $results[] = read_message(base64_decode($message));
}
echo json_encode($results, JSON_INVALID_UTF8_SUBSTITUTE);
