// A command-line tool run once per turn in print mode, its stdout a stream
// of JSON lines (Cursor CLI, OpenCode). Interrupting ends the process.
import { spawn } from 'node:child_process';
import { readJsonLines } from './line-framing.mjs';

const MAX_EVENT_BYTES = 64 * 1024 * 1024;
// The stderr lines kept to explain a run that ended without a result.
const STDERR_LINES = 20;

export function runTurnProcess(program, args, { cwd, env, onEvent }) {
  const stderr = [];
  // argv only: no shell ever sees the prompt, the model or the ids.
  const child = spawn(program, args, { cwd, env, stdio: ['ignore', 'pipe', 'pipe'] });
  readJsonLines(child.stdout, MAX_EVENT_BYTES, onEvent);
  readJsonLines(child.stderr, MAX_EVENT_BYTES, () => {}, (line) => {
    stderr.push(line);
    if (stderr.length > STDERR_LINES) stderr.shift();
  });
  const done = new Promise((resolve) => {
    child.on('error', (error) => resolve({ error, stderr }));
    child.on('close', (code, signal) => resolve({ code, signal, stderr }));
  });
  return {
    done,
    stop: () => child.exitCode === null && child.kill('SIGTERM'),
  };
}

// The Portuguese sentence for a run that ended without its result line.
export function endedEarly(tool, outcome) {
  if (outcome.error) return `Não foi possível executar o ${tool}: ${outcome.error.message}`;
  const detail = outcome.stderr.filter((line) => line.trim()).slice(-3).join(' ');
  const how = outcome.signal ? `foi encerrado (${outcome.signal})` : `terminou com o código ${outcome.code}`;
  return `O ${tool} ${how} sem concluir o turno${detail ? `: ${detail}` : '.'}`;
}
