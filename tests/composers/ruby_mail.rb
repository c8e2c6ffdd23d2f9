# Ruby's mail gem.
require 'base64'
require 'json'
require 'mail'

def compose(spec)
  message = Mail.new
  message.from = 'alice@example.org'
  message.to = 'bob@example.net'
  message.subject = spec['subject']
  html = spec['html']
  message.html_part = Mail::Part.new do
    content_type 'text/html; charset=UTF-8'
    body html
  end
  spec['attachments'].each do |attachment|
    message.attachments[attachment['name']] = Base64.decode64(attachment['data'])
  end
  message.to_s
end

specs = JSON.parse($stdin.read)
puts JSON.generate(specs.map { |s| Base64.strict_encode64(compose(s)) })
