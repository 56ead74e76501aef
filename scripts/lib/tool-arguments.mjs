// A tool call's arguments checked against the tool's declared input schema
// before anything runs: the first problem, in Portuguese and naming the
// argument, or null. Beside JSON Schema's own keywords the schemas may use
// the formats below, for what only this machine can check.
import { statSync } from 'node:fs';
import { isAbsolute } from 'node:path';
import Ajv from 'ajv';
import { isWebPage, pageAddress } from './page-address.mjs';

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
  // file:// passes here so that the browser's server can say why it refuses it.
  endereco: [(text) => isWebPage(text) || pageAddress(text)?.protocol === 'file:', 'um endereço http:// ou https://'],
};

// The pattern of a text that may not be blank: it holds something other
// than white space.
export const NOT_BLANK = '\\S';

// verbose: each error carries the schema it broke, whose range the message names.
const ajv = new Ajv({ allErrors: false, strict: false, verbose: true });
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

// "de 1 a 1000", "pelo menos 1", "no máximo 55", or nothing.
function rangeOf(schema) {
  const { minimum, maximum } = schema ?? {};
  if (minimum !== undefined && maximum !== undefined) return `de ${minimum} a ${maximum}`;
  if (minimum !== undefined) return `pelo menos ${minimum}`;
  if (maximum !== undefined) return `no máximo ${maximum}`;
  return '';
}

// What the argument must be: its kind and, for a number, its range.
function expected(schema) {
  const range = rangeOf(schema);
  return `${KINDS[schema?.type] ?? schema?.type}${range ? ` (${range})` : ''}`;
}

// A number given where the schema wants another one is named by its value.
const given = (value) => (typeof value === 'number' ? String(value) : kindOf(value));

function describe(error, tool, value) {
  const name = argumentName(error.instancePath);
  const { params } = error;
  const at = `O argumento ${name} de ${tool.name}`;
  switch (error.keyword) {
    case 'required':
      return `Falta o argumento obrigatório "${params.missingProperty}" de ${tool.name}.`;
    case 'type': {
      if (value !== null) return `${at} deve ser ${expected(error.parentSchema)}, não ${given(value)}.`;
      const top = error.instancePath.split('/')[1];
      const optional = !(tool.inputSchema.required ?? []).includes(top);
      return `${at} veio vazio (null): envie ${expected(error.parentSchema)}${optional ? ', ou deixe-o de fora para usar o padrão' : ''}.`;
    }
    case 'enum':
      return `${at} deve ser um destes: ${params.allowedValues.join(', ')}.`;
    case 'maxLength':
      return `${at} é longo demais: ${[...value].length.toLocaleString('pt-BR')} caracteres; o limite é ${params.limit.toLocaleString('pt-BR')}.`;
    case 'minLength':
      return `${at} não pode ser vazio.`;
    case 'pattern':
      if (params.pattern === NOT_BLANK) return `${at} não pode ficar em branco.`;
      return `${at} não é válido: ${error.message}.`;
    case 'minimum':
    case 'maximum':
      return `${at} deve ser ${rangeOf(error.parentSchema)}, não ${value}.`;
    case 'format':
      return `${at} deve ser ${FORMATS[params.format]?.[1] ?? params.format}: ${JSON.stringify(value)} não é.`;
    default:
      return `${at} não é válido: ${error.message}.`;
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
  return describe(error, tool, valueAt(args, error.instancePath));
}

const bytes = (count) => count.toLocaleString('pt-BR');
const units = (count) => (count >= 1_048_576 ? `${count / 1_048_576} MiB` : `${count / 1024} KiB`);

// Refusal of a call whose arguments, of these sizes in bytes ([name, size]
// pairs), make a request of `size` bytes over the program's `limit`.
export function tooLargeText(sizes, size, limit) {
  const [key, argumentSize] = [...sizes].sort((a, b) => b[1] - a[1])[0] ?? [];
  const what = key ? `O argumento "${key}" é grande demais (${bytes(argumentSize)} bytes)` : `O pedido é grande demais (${bytes(size)} bytes)`;
  return `${what}: cada chamada ao Kestrova leva no máximo ${bytes(limit)} bytes (${units(limit)}). Envie menos dados, por exemplo em partes.`;
}

// A request line of `request` (whose "args" are the tool's arguments) that
// would pass the program's `limit` for one request: what is too large, or null.
export function requestTooLarge(request, limit) {
  const size = Buffer.byteLength(JSON.stringify(request)) + 1;
  if (size <= limit) return null;
  return tooLargeText(
    Object.entries(request.args ?? {}).map(([key, value]) => [key, Buffer.byteLength(JSON.stringify(value) ?? '')]),
    size,
    limit,
  );
}
