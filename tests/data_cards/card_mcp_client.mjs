// Drives a card tool server as an agent's tool host does. Reads {entry, calls}
// and prints {tools, leaked, results}.
import { connect, leaked, readInput } from './mcp_client.mjs';

const { entry, calls } = await readInput();
const client = await connect(entry);
const { tools } = await client.listTools();
const results = [];
for (const call of calls) results.push(await client.callTool(call));
const report = { tools: tools.map((tool) => tool.name), leaked: leaked(entry), results };
await client.close();
process.stdout.write(JSON.stringify(report));
