// What the tool-server test clients share: the input read from stdin, so no
// token reaches a command line, and a connection made with the MCP SDK's
// client as an agent's tool host makes it.
import { pathToFileURL } from 'node:url';
import { commandLinesContaining } from '../support/command_lines.mjs';

const root = process.argv[2];
const sdk = (path) =>
  import(pathToFileURL(`${root}/scripts/node_modules/@modelcontextprotocol/sdk/dist/esm/${path}`).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

export async function readInput() {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  return JSON.parse(Buffer.concat(chunks).toString('utf8'));
}

export async function connect(entry) {
  const client = new Client({ name: 'kestrova-test', version: '1.0.0' });
  await client.connect(
    new StdioClientTransport({
      command: entry.command,
      args: entry.args,
      env: { PATH: process.env.PATH, ...entry.env },
      stderr: 'inherit',
    }),
  );
  return client;
}

// The processes whose command line shows the entry's bridge token.
export const leaked = (entry) => commandLinesContaining(entry.env.KESTROVA_BRIDGE_TOKEN).map(({ pid }) => pid);
