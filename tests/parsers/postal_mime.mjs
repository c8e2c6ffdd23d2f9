// Node's postal-mime.
import PostalMime from 'postal-mime';

async function read(raw) {
  try {
    const parsed = await PostalMime.parse(raw);
    return {
      names: parsed.attachments.map((a) => a.filename).filter(Boolean),
      html: parsed.html ? [parsed.html] : [],
    };
  } catch (error) {
    return { names: [], html: [] };
  }
}

let input = '';
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', async () => {
  const results = [];
  for (const message of JSON.parse(input)) results.push(await read(Buffer.from(message, 'base64')));
  process.stdout.write(JSON.stringify(results));
});
