// The checks `make release` makes before it builds anything: the page's
// release notes open with the version it makes, and that version is newer
// than the one published at the endpoint (and no older than the one already
// made in its folder), unless told to skip that comparison. The endpoint is a
// loopback HTTPS site; a release that passes every check goes on to lay out
// the program, which fails at once here for want of a build. `make release`
// itself makes the same checks before it builds the program.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const SOURCE = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const root = mkdtempSync(join(tmpdir(), 'kestrova-release-checks-'));
const site = join(root, 'site');
const out = join(root, 'out');
const notes = join(root, 'release_notes.ts');
// Past every check, the release lays out the program from the build: here, nothing.
const PASSED = /^release: a instalação em .* falhou\.$/m;

const key = (name) => {
  execFileSync('minisign', ['-G', '-W', '-p', join(root, `${name}.pub`), '-s', join(root, `${name}.key`)], { stdio: 'ignore' });
  return readFileSync(join(root, `${name}.key`), 'utf8');
};
let server;
let endpoint;
let keys;

before(async () => {
  mkdirSync(site);
  keys = { kestrova: key('kestrova'), other: key('other') };
  server = spawn('python3', [join(SOURCE, 'tests', 'app', 'updater', 'https_server.py'), site], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [port] = await once(createInterface({ input: server.stdout }), 'line');
  endpoint = `https://127.0.0.1:${port}`;
});

after(() => {
  server?.stdin.end();
  rmSync(root, { recursive: true, force: true });
});

// What the site serves at <endpoint>/download/latest.json: a manifest of
// `version` signed by `signer`, or only a status.
function publish(published) {
  const routes = {};
  if (typeof published === 'number') routes['/download/latest.json'] = { status: published };
  else if (published) {
    const manifest = join(site, 'latest.json');
    writeFileSync(manifest, JSON.stringify({ version: published.version, notes: null, pub_date: '2025-01-31T12:00:00Z', platforms: {} }));
    execFileSync('minisign', ['-S', '-s', join(root, `${published.signer ?? 'kestrova'}.key`), '-m', manifest], { stdio: 'ignore' });
    routes['/download/latest.json'] = { status: 200, file: 'latest.json' };
    routes['/download/latest.json.minisig'] = { status: 200, file: 'latest.json.minisig' };
  }
  writeFileSync(join(site, 'routes.json'), JSON.stringify(routes));
}

// A folder whose minisign fails and says nothing, as one did on a loaded machine.
function silentMinisign() {
  const bin = join(root, 'minisign-mudo');
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, 'minisign'), '#!/bin/sh\nexit 1\n', { mode: 0o755 });
  return bin;
}

// Runs release.sh for `version`; its error output.
function release(version, { table = version, made = null, published = 404, at = endpoint, skip = false, path = process.env.PATH, key = keys.kestrova } = {}) {
  writeFileSync(notes, `export const RELEASE_NOTES = [\n  {\n    version: 'v${table}',\n    date: '1 de março de 2026',\n  },\n  {\n    version: 'v0.0.1',\n  },\n];\n`);
  rmSync(out, { recursive: true, force: true });
  if (made) {
    mkdirSync(join(out, 'download'), { recursive: true });
    writeFileSync(join(out, 'download', 'latest.json'), JSON.stringify({ version: made }));
  }
  publish(published);
  const args = ['--build', join(root, 'sem-build'), '--out', out, '--version', version, '--endpoint', at, '--notes-table', notes];
  args.push('--pubkey', readFileSync(join(root, 'kestrova.pub')).toString('base64'), '--max-archive-mib', '1024');
  const env = { ...process.env, PATH: path, TMPDIR: root, CURL_CA_BUNDLE: join(site, 'cert.pem'), KESTROVA_MINISIGN_KEY: key, KESTROVA_MINISIGN_PASSWORD: '' };
  if (skip) env.KESTROVA_RELEASE_SKIP_VERSION_CHECK = '1';
  try {
    execFileSync('bash', [join(SOURCE, 'packaging', 'release.sh'), ...args], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    return '';
  } catch (error) {
    // A run that said nothing names how it ended, so that a failure shows it.
    return error.stderr?.toString() || `(nada na saída de erro: status ${error.status}, sinal ${error.signal}, ${error.code ?? ''})`;
  } finally {
    // Nothing of a refused release is left in its folder or beside it.
    if (made) assert.deepEqual(JSON.parse(readFileSync(join(out, 'download', 'latest.json'), 'utf8')), { version: made });
    assert.deepEqual(readdirSync(root).filter((name) => name.startsWith('.')), []);
  }
}

test("a release older than the published one, without its notes or without the build's key, is refused before anything is made", () => {
  const rows = [
    ['the notes table opens with another version', release('0.2.0', { table: '0.1.0' }),
      /começa com v0\.1\.0, e não com v0\.2\.0: escreva nela, no topo, o que mudou nesta versão\./],
    ['the version already published', release('0.2.0', { published: { version: '0.2.0' } }),
      /a versão 0\.2\.0 já está publicada em https:\/\/127\.0\.0\.1:\d+, e os programas instalados só aceitam uma versão mais nova que a deles: a 0\.2\.0 não é\. Aumente VERSION em CMakeLists\.txt\./],
    ['an older version than the published one', release('0.9.0', { published: { version: '0.10.0' } }),
      /a versão 0\.10\.0 já está publicada em .*: a 0\.9\.0 não é\./],
    ['an older version than the one made here', release('0.2.0', { made: '0.3.0' }),
      /já traz a versão 0\.3\.0, mais nova que 0\.2\.0: a release não volta atrás\./],
    ['a published manifest signed by another key', release('0.2.0', { published: { version: '0.1.0', signer: 'other' } }),
      /não tem uma assinatura da chave desta build/],
    ['an endpoint that answers an error', release('0.2.0', { published: 500 }), /o endereço de atualização respondeu 500 para/],
    ['no signing key', release('0.2.0', { key: '' }), /^release: defina KESTROVA_MINISIGN_KEY/m],
    ['the signing key of another build', release('0.2.0', { key: keys.other }),
      /^release: a chave secreta não corresponde à chave pública desta build \(KESTROVA_UPDATE_PUBKEY\)\./m],
    ['a minisign that fails without a word', release('0.2.0', { path: `${silentMinisign()}:${process.env.PATH}` }),
      /^release: o minisign não assinou/m],
    ['an endpoint nothing answers', release('0.2.0', { at: 'https://127.0.0.1:9' }),
      /não foi possível ler o manifesto publicado em https:\/\/127\.0\.0\.1:9\/download\/latest\.json .* Mensagem do curl: \(7\) Failed to connect/],
  ];
  for (const [what, said, refusal] of rows) {
    assert.match(said, refusal, what);
    assert.doesNotMatch(said, PASSED, what);
  }
});

test('a newer release, one made again before it is published, or an explicit skip goes on', () => {
  const rows = [
    ['the first release', release('0.1.0')],
    ['a newer version, by number and not by text', release('0.10.0', { published: { version: '0.9.0' }, made: '0.9.0' })],
    ['the one made here, made again', release('0.2.0', { made: '0.2.0', published: { version: '0.1.0' } })],
    ['the published version, with the comparison skipped', release('0.2.0', { published: { version: '0.2.0' }, skip: true })],
  ];
  for (const [what, said] of rows) assert.match(said, PASSED, `${what}: ${said}`);
  // The notes table is checked even then.
  assert.match(release('0.2.0', { table: '0.1.0', skip: true }), /e não com v0\.2\.0/);
});

// `make release` in a build folder configured for the loopback endpoint and
// never built: the version the sources carry, already published there, is
// refused by the checks before the program's build begins. Its compiler
// launcher fails, so that a build begun before the checks ends at once too.
test('make release refuses the published version before it builds anything', () => {
  const version = process.env.KESTROVA_VERSION;
  const build = join(root, 'build');
  const pubkey = readFileSync(join(root, 'kestrova.pub')).toString('base64');
  const settings = [`-DKESTROVA_UPDATE_ENDPOINT=${endpoint}`, `-DKESTROVA_UPDATE_PUBKEY=${pubkey}`, '-DCCACHE_PROGRAM=/bin/false'];
  execFileSync('cmake', ['-S', SOURCE, '-B', build, '-G', 'Ninja', ...settings], { stdio: 'ignore' });
  publish({ version });
  const env = { ...process.env, CURL_CA_BUNDLE: join(site, 'cert.pem'), KESTROVA_MINISIGN_KEY: keys.kestrova, KESTROVA_MINISIGN_PASSWORD: '' };
  let said = '';
  try {
    execFileSync('make', ['-C', SOURCE, '--no-print-directory', 'release', `BUILD_DIR=${build}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (error) {
    said = error.stderr.toString();
  }
  assert.match(said, new RegExp(`a versão ${version.replaceAll('.', '\\.')} já está publicada em ${endpoint}`));
  // Nothing of the program was built: not even its first object.
  const built = execFileSync('find', [build, '-name', '*.o', '-o', '-name', 'kestrova', '-type', 'f'], { encoding: 'utf8' });
  assert.equal(built, '');
});
