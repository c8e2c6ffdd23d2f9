// nodemailer's MailComposer, from the npm parsers' own dependencies.
import { createRequire } from 'module';

const require = createRequire(new URL('../parsers/package.json', import.meta.url));
const MailComposer = require('nodemailer/lib/mail-composer');

async function compose(letter) {
  const mail = new MailComposer({
    from: 'Alice <alice@example.org>',
    to: 'Bob <bob@example.net>',
    subject: letter.subject,
    html: letter.html,
    attachments: letter.attachments.map((a) => ({ filename: a.name, content: Buffer.from(a.data, 'base64') })),
  });
  return mail.compile().build();
}

let input = '';
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', async () => {
  const out = [];
  for (const letter of JSON.parse(input)) out.push((await compose(letter)).toString('base64'));
  process.stdout.write(JSON.stringify(out));
});
