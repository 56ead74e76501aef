// What `ssh -L` does: a local port whose connections are piped to another.
import { createConnection, createServer, type AddressInfo, type Server } from 'node:net';

export interface Forward {
  server: Server;
  // The local port it listens on.
  port: number;
}

export async function forward(target: URL): Promise<Forward> {
  const server = createServer((client) => {
    const upstream = createConnection({ host: target.hostname, port: Number(target.port) });
    client.pipe(upstream).pipe(client);
    const end = () => (client.destroy(), upstream.destroy());
    client.on('error', end).on('close', end);
    upstream.on('error', end).on('close', end);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, port: (server.address() as AddressInfo).port };
}
