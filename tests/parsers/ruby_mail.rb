# Ruby's mail gem.
require 'base64'
require 'json'
require 'mail'

def read_message(raw)
  names = []
  html = []
  message = Mail.new(raw)
  parts = message.multipart? ? message.all_parts.reject(&:multipart?) : [message]
  parts.each do |part|
    name = part.filename
    names << name.to_s.scrub if name
    next unless part.mime_type.to_s.downcase == 'text/html'
    html << part.decoded.to_s.dup.force_encoding('UTF-8').scrub
  end
  { names: names, html: html }
rescue StandardError
  { names: names, html: html }
end

messages = JSON.parse($stdin.read)
puts JSON.generate(messages.map { |m| read_message(Base64.decode64(m)) })
