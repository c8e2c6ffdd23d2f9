<?php
// Written as PHPMailer 6 writes mail: "b1_" boundaries, quoted-printable
// HTML, names as unfolded RFC 2047 words in Content-Type and
// Content-Disposition (Q for Latin text, B otherwise).

function header_word($text) {
    if (!preg_match('/[^\x20-\x7e]/', $text)) {
        return '"' . $text . '"';
    }
    $latin = preg_match('/^[\x20-\x7e\x{a0}-\x{17f}]*$/u', $text);
    if ($latin) {
        $q = preg_replace_callback('/[^A-Za-z0-9!*+\-\/]/', function ($m) {
            return $m[0] === ' ' ? '_' : sprintf('=%02X', ord($m[0]));
        }, $text);
        return '=?UTF-8?Q?' . $q . '?=';
    }
    return '=?UTF-8?B?' . base64_encode($text) . '?=';
}

function compose($letter) {
    $boundary = 'b1_' . md5($letter['subject']);
    $out = "Date: Sun, 13 Dec 2026 08:00:00 +0000\r\n";
    $out .= "To: bob@example.net\r\nFrom: Alice <alice@example.org>\r\n";
    $out .= "Subject: " . mb_encode_mimeheader($letter['subject'], 'UTF-8', 'B', "\r\n") . "\r\n";
    $out .= "Message-ID: <" . md5($letter['html']) . "@example.org>\r\n";
    $out .= "X-Mailer: PHPMailer 6.6.0 (https://github.com/PHPMailer/PHPMailer)\r\n";
    $out .= "MIME-Version: 1.0\r\n";
    $out .= "Content-Type: multipart/mixed;\r\n boundary=\"$boundary\"\r\n";
    $out .= "Content-Transfer-Encoding: 8bit\r\n\r\n";
    $out .= "This is a multi-part message in MIME format.\r\n";
    $out .= "--$boundary\r\nContent-Type: text/html; charset=UTF-8\r\n";
    $out .= "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    $out .= str_replace("\n", "\r\n", str_replace("\r\n", "\n", quoted_printable_encode($letter['html']))) . "\r\n\r\n";
    foreach ($letter['attachments'] as $attachment) {
        $name = header_word($attachment['name']);
        $out .= "--$boundary\r\nContent-Type: application/octet-stream; name=$name\r\n";
        $out .= "Content-Transfer-Encoding: base64\r\n";
        $out .= "Content-Disposition: attachment; filename=$name\r\n\r\n";
        $out .= chunk_split($attachment['data'], 76, "\r\n") . "\r\n";
    }
    $out .= "--$boundary--\r\n";
    return $out;
}

$letters = json_decode(file_get_contents('php://stdin'), true);
echo json_encode(array_map(function ($s) { return base64_encode(compose($s)); }, $letters));
