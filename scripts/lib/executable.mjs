// Which program to run for a tool: the init's "cli" when it names one that
// exists (a path, or a bare name found on PATH), else the copy this package
// installed beside the adapters.
import { accessSync, constants, statSync } from 'node:fs';
import { delimiter, isAbsolute, join } from 'node:path';

function isExecutableFile(path) {
  try {
    if (!statSync(path).isFile()) return false;
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

export function findOnPath(name, pathVariable = process.env.PATH ?? '') {
  for (const folder of pathVariable.split(delimiter)) {
    // Empty and relative entries would make the lookup depend on the cwd.
    if (!folder || !isAbsolute(folder)) continue;
    const candidate = join(folder, name);
    if (isExecutableFile(candidate)) return candidate;
  }
  return null;
}

export function resolveExecutable(cli, bundled = []) {
  if (typeof cli === 'string' && cli) {
    if (cli.includes('/')) {
      if (isExecutableFile(cli)) return cli;
    } else {
      const found = findOnPath(cli);
      if (found) return found;
    }
  }
  return bundled.find(isExecutableFile) ?? null;
}
