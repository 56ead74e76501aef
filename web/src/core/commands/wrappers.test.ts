/// <reference types="vite/client" />
import { expect, it } from 'vitest';
import { commandContract } from './contract';

// The page's typed wrappers: one exported function per command, named after it.
const wrapperModules = import.meta.glob<Record<string, unknown>>(['./*.ts', '!./*.test.ts', '!./contract*.ts'], { eager: true });
const wrapperSources = import.meta.glob<string>(['./*.ts', '!./*.test.ts', '!./contract*.ts'], {
  eager: true,
  query: '?raw',
  import: 'default',
});

// One module exports the command's function, and that module calls the command.
function wrapped(name: string): boolean {
  const owners = Object.keys(wrapperModules).filter((path) => typeof wrapperModules[path][name] === 'function');
  return owners.length === 1 && wrapperSources[owners[0]].includes(`'${name}'`);
}

it('every command of the back end has its wrapper, even one the page does not call', () => {
  expect(Object.keys(commandContract).filter((name) => !wrapped(name))).toEqual([]);
});
