import { describe, expect, it } from 'vitest';
import { catalogueShown, type CatalogueCategory } from './catalogue';

// Entries as the catalogue describes them (descriptions shortened).
const entry = (name: string, category: string, tags: string[], description = '') => ({ name, category, tags, description });
const ENTRIES = [
  entry('Browser', 'Navegação', ['Navegador', 'Interface']),
  entry('Notas', 'Projeto', ['Anotações', 'Pessoal'], 'Blocos de notas pessoais no workspace.'),
  entry('Chat', 'Agentes', ['Conversa', 'Agentes']),
  entry('Bancos de dados', 'Dados', ['PostgreSQL', 'MySQL', 'SQLite', 'Redis']),
  entry('API', 'Dados', ['HTTP', 'REST', 'Requisições']),
  entry('Logs', 'Dados', ['Logs', 'Depuração', 'Erros']),
  entry('Agendamentos', 'Automação', ['Agendamento', 'Rotina', 'API']),
];

describe('catalogueShown', () => {
  it.each<[string, CatalogueCategory, string, string[]]>([
    ['every entry under "Todos"', 'Todos', '', ['Browser', 'Notas', 'Chat', 'Bancos de dados', 'API', 'Logs', 'Agendamentos']],
    ['a category alone', 'Dados', '', ['Bancos de dados', 'API', 'Logs']],
    ['an entry of a category without a button only under "Todos"', 'Todos', 'chat', ['Chat']],
    ['found by its tags', 'Todos', 'redis', ['Bancos de dados']],
    ['search in upper case and a tag in the text', 'Todos', 'API', ['API', 'Agendamentos']],
    ['by the description', 'Projeto', 'blocos de notas', ['Notas']],
    ['category and search together', 'Dados', 'erros', ['Logs']],
    ['nothing found', 'Automação', 'redis', []],
  ])('%s', (_name, category, search, names) => {
    expect(catalogueShown(ENTRIES, category, search).map((shown) => shown.name)).toEqual(names);
  });
});
