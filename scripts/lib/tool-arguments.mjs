// A tool call's arguments checked against the tool's declared input schema
// before anything runs: the first problem, in Portuguese and naming the
// argument, or null. Beside JSON Schema's own keywords the schemas may use
// the formats below, for what only this machine can check.
import { statSync } from 'node:fs';
import { isAbsolute } from 'node:path';
import Ajv from 'ajv';

const isFolder = (path) => statSync(path, { throwIfNoEntry: false })?.isDirectory() ?? false;
const exists = (path) => statSync(path, { throwIfNoEntry: false }) !== undefined;
// A scheme other than http(s), such as javascript: or file:; a host with a port is not one.
const otherScheme = (text) => /^[a-z][a-z0-9+.-]*:/i.test(text) && !/^https?:\/\//i.test(text) && !/^[^:/]+:\d+(\/|$)/.test(text);

// Each format: its test (an empty text always passes: it means "none") and what
// the argument must be.
const FORMATS = {
  pasta: [(text) => isAbsolute(text) && isFolder(text), 'o caminho absoluto de uma pasta que existe'],
  caminho: [(text) => isAbsolute(text) && exists(text), 'o caminho absoluto de um arquivo ou pasta que existe'],
  pagina: [(text) => !otherScheme(text.trim()), 'um endereço http:// ou https://'],
  endereco: [(text) => /^(https?:\/\/|file:\/\/|about:)\S*$/i.test(text.trim()), 'um endereço http://, https:// ou file://'],
};

const ajv = new Ajv({ allErrors: false, strict: false });
for (const [name, [test]] of Object.entries(FORMATS)) ajv.addFormat(name, (text) => text === '' || test(text));
const validators = new WeakMap();

const KINDS = {
  string: 'um texto',
  number: 'um número',
  integer: 'um número inteiro',
  boolean: 'true ou false',
  object: 'um objeto',
  array: 'uma lista',
  null: 'null',
};

function kindOf(value) {
  if (value === null) return KINDS.null;
  if (Array.isArray(value)) return KINDS.array;
  return KINDS[typeof value] ?? typeof value;
}

// "/ligar_a/0" names the first item of ligar_a.
function argumentName(instancePath) {
  const [top, ...rest] = instancePath.split('/').slice(1);
  const item = rest.length ? `o item ${Number(rest[0]) + 1} de ` : '';
  return `${item}"${top}"`;
}

function describe(error, tool, value) {
  const name = argumentName(error.instancePath);
  const { params } = error;
  switch (error.keyword) {
    case 'required':
      return `Falta o argumento obrigatório "${params.missingProperty}" de ${tool}.`;
    case 'type':
      return `O argumento ${name} de ${tool} deve ser ${KINDS[params.type] ?? params.type}, não ${kindOf(value)}.`;
    case 'enum':
      return `O argumento ${name} de ${tool} deve ser um destes: ${params.allowedValues.join(', ')}.`;
    case 'maxLength':
      return `O argumento ${name} de ${tool} é longo demais: ${[...value].length.toLocaleString('pt-BR')} caracteres; o limite é ${params.limit.toLocaleString('pt-BR')}.`;
    case 'minLength':
      return `O argumento ${name} de ${tool} não pode ser vazio.`;
    case 'minimum':
      return `O argumento ${name} de ${tool} deve ser pelo menos ${params.limit}.`;
    case 'maximum':
      return `O argumento ${name} de ${tool} deve ser no máximo ${params.limit}.`;
    case 'format':
      return `O argumento ${name} de ${tool} deve ser ${FORMATS[params.format]?.[1] ?? params.format}: ${JSON.stringify(value)} não é.`;
    default:
      return `O argumento ${name} de ${tool} não é válido: ${error.message}.`;
  }
}

function valueAt(args, instancePath) {
  return instancePath
    .split('/')
    .slice(1)
    .reduce((value, key) => (value === undefined || value === null ? undefined : value[key]), args);
}

export function argumentsProblem(tool, args) {
  let validate = validators.get(tool);
  if (!validate) {
    validate = ajv.compile(tool.inputSchema);
    validators.set(tool, validate);
  }
  if (validate(args)) return null;
  const [error] = validate.errors;
  return describe(error, tool.name, valueAt(args, error.instancePath));
}

const bytes = (count) => count.toLocaleString('pt-BR');
const units = (count) => (count >= 1_048_576 ? `${count / 1_048_576} MiB` : `${count / 1024} KiB`);

// A request line of `request` (whose "args" are the tool's arguments) that
// would pass the program's `limit` for one request: what is too large, or null.
export function requestTooLarge(request, limit) {
  const size = Buffer.byteLength(JSON.stringify(request)) + 1;
  if (size <= limit) return null;
  const sizes = Object.entries(request.args ?? {}).map(([key, value]) => [key, Buffer.byteLength(JSON.stringify(value) ?? '')]);
  const [key, argumentSize] = sizes.sort((a, b) => b[1] - a[1])[0] ?? [];
  const what = key ? `O argumento "${key}" é grande demais (${bytes(argumentSize)} bytes)` : `O pedido é grande demais (${bytes(size)} bytes)`;
  return `${what}: cada chamada ao Kestrova leva no máximo ${bytes(limit)} bytes (${units(limit)}). Envie menos dados, por exemplo em partes.`;
}
