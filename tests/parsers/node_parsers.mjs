// Node's mail parsers, mailparser (its simpleParser) and postal-mime, the one
// named by the first argument.
import mailparser from 'mailparser';
import PostalMime from 'postal-mime';

const PARSERS = {
  mailparser: (raw) => mailparser.simpleParser(raw),
  'postal-mime': (raw) => PostalMime.parse(raw),
};

async function read(parse, raw) {
  try {
    const parsed = await parse(raw);
    return {
      names: parsed.attachments.map((a) => a.filename).filter(Boolean),
      html: parsed.html ? [parsed.html] : [],
    };
  } catch (error) {
    return { names: [], html: [] };
  }
}

const parse = PARSERS[process.argv[2]];
let input = '';
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', async () => {
  const results = [];
  for (const message of JSON.parse(input)) results.push(await read(parse, Buffer.from(message, 'base64')));
  process.stdout.write(JSON.stringify(results));
});
