// Drives a browser tool server with the MCP SDK's client, as an agent's tool
// host does: opens a page, reads it, clicks its button by the ref the
// snapshot gave, types, and tries what is refused. Reads {entry, page} on
// stdin, so no token reaches a command line; prints what it saw.
import { readdirSync, readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const root = process.argv[2];
const sdk = (path) =>
  import(pathToFileURL(`${root}/scripts/node_modules/@modelcontextprotocol/sdk/dist/esm/${path}`).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
const { entry, page } = JSON.parse(Buffer.concat(chunks).toString('utf8'));

function leaked(token) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (readFileSync(`/proc/${pid}/cmdline`).includes(token)) found.push(pid);
    } catch {
      // the process ended meanwhile
    }
  }
  return found;
}

const client = new Client({ name: 'kestrova-test', version: '1.0.0' });
await client.connect(
  new StdioClientTransport({
    command: entry.command,
    args: entry.args,
    env: { PATH: process.env.PATH, ...entry.env },
    stderr: 'inherit',
  }),
);
const call = async (name, args = {}) => {
  const result = await client.callTool({ name, arguments: args });
  return { text: result.content[0].text, error: result.isError === true };
};
const refOf = (snapshot, role, name) => snapshot.match(new RegExp(`${role} "${name}"[^\\n]*\\[ref=(\\w+)\\]`))?.[1];

const report = { tools: (await client.listTools()).tools.map((tool) => tool.name) };
report.navigate = await call('browser_navigate', { url: page });
const before = await call('browser_snapshot');
report.before = before;
report.click = await call('browser_click', { ref: refOf(before.text, 'button', 'Enviar') });
report.after = await call('browser_snapshot');
report.type = await call('browser_type', { ref: refOf(report.after.text, 'textbox', 'Nome'), text: 'Ana' });
report.typed = await call('browser_snapshot');
report.screenshot = await call('browser_take_screenshot');
report.tabs = await call('browser_tabs', { action: 'list' });
report.install = await call('browser_install');
report.badRef = await call('browser_click', { ref: '../x' });
report.leaked = leaked(entry.env.KESTROVA_BRIDGE_TOKEN);
await client.close();
process.stdout.write(JSON.stringify(report));
