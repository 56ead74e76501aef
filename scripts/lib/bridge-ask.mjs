// One request to a loopback bridge of the program: one connection, one
// request line, one reply line, waited for at most `timeoutMs` when given.
// `control` is "host:port", or the path of a Unix socket.
import { connect } from 'node:net';

function address(control) {
  if (control.startsWith('/')) return { path: control };
  const at = control.lastIndexOf(':');
  return { host: control.slice(0, at), port: Number(control.slice(at + 1)) };
}

export function bridgeAsk(control, request, { timeoutMs } = {}) {
  return new Promise((resolve) => {
    const socket = connect(address(control));
    let received = '';
    const done = (reply) => {
      socket.destroy();
      resolve(reply);
    };
    socket.setEncoding('utf8');
    if (timeoutMs) socket.setTimeout(timeoutMs, () => done({ error: 'O Kestrova não respondeu a tempo.' }));
    socket.on('connect', () => socket.write(`${JSON.stringify(request)}\n`));
    socket.on('data', (chunk) => {
      received += chunk;
      const end = received.indexOf('\n');
      if (end >= 0) {
        try {
          done(JSON.parse(received.slice(0, end)));
        } catch {
          done({ error: 'Resposta inválida do Kestrova.' });
        }
      }
    });
    socket.on('error', () => done({ error: 'O Kestrova não respondeu. Ele ainda está aberto?' }));
    socket.on('end', () => done({ error: 'O Kestrova encerrou a conexão sem responder.' }));
  });
}
