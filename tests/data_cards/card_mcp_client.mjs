// Drives a card tool server with the MCP SDK's client, as an agent's tool
// host does. Reads {entry, calls} on stdin, so no token reaches a command
// line, and prints {tools, leaked, results}.
import { readdirSync, readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const root = process.argv[2];
const sdk = (path) =>
  import(pathToFileURL(`${root}/scripts/node_modules/@modelcontextprotocol/sdk/dist/esm/${path}`).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
const { entry, calls } = JSON.parse(Buffer.concat(chunks).toString('utf8'));

// Every command line of the machine that shows the token.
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

const transport = new StdioClientTransport({
  command: entry.command,
  args: entry.args,
  env: { PATH: process.env.PATH, ...entry.env },
  stderr: 'inherit',
});
const client = new Client({ name: 'kestrova-test', version: '1.0.0' });
await client.connect(transport);
const { tools } = await client.listTools();
const results = [];
for (const call of calls) results.push(await client.callTool(call));
const report = { tools: tools.map((tool) => tool.name), leaked: leaked(entry.env.KESTROVA_BRIDGE_TOKEN), results };
await client.close();
process.stdout.write(JSON.stringify(report));
