# Ruby's mail gem.
require 'base64'
require 'json'
require 'mail'

def compose(letter)
  message = Mail.new
  message.from = 'alice@example.org'
  message.to = 'bob@example.net'
  message.subject = letter['subject']
  html = letter['html']
  message.html_part = Mail::Part.new do
    content_type 'text/html; charset=UTF-8'
    body html
  end
  letter['attachments'].each do |attachment|
    message.attachments[attachment['name']] = Base64.decode64(attachment['data'])
  end
  message.to_s
end

letters = JSON.parse($stdin.read)
puts JSON.generate(letters.map { |s| Base64.strict_encode64(compose(s)) })
