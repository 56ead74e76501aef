import { describe, expect, it } from 'vitest';
import { testCard } from '../testing/board_fixture';
import { boardTaskText, commentShown } from './card_text';

describe('commentShown', () => {
  it.each([
    ['a plain marker line', 'KESTROVA_DONE\nPronto.', 'Pronto.'],
    ['in asterisks, blanks after it', '**KESTROVA_TASK_DONE**  \nFeito', 'Feito'],
    ['in backticks', '`KESTROVA_FAILED`\r\nFalhou', 'Falhou'],
    ['the marker alone', 'KESTROVA_DONE', ''],
    ['lower case is no marker', 'kestrova_done\nx', 'kestrova_done\nx'],
    ['text after the marker on its line', 'KESTROVA_DONE agora\nx', 'KESTROVA_DONE agora\nx'],
    ['a marker on a later line stays', 'Resumo\nKESTROVA_DONE', 'Resumo\nKESTROVA_DONE'],
    ['a digit is no marker', 'KESTROVA_2\nx', 'KESTROVA_2\nx'],
  ])('%s', (_name, text, expected) => {
    expect(commentShown(text)).toBe(expected);
  });
});

describe('boardTaskText', () => {
  const agent = { agent: 'i1', name: 'Ana' };
  const user = { agent: '', name: '' };

  it('title, column, description, comments by name and the card id, a blank line apart', () => {
    const card = testCard('k1', 'c1', {
      comments: [
        { id: 'm1', author: user, text: 'Use o banco novo', at: 0 },
        { id: 'm2', author: agent, text: 'Feito em parte', at: 0 },
      ],
    });
    expect(boardTaskText(card, 'A fazer', 'Migrar dados', 'Tabela clientes')).toBe(
      'TAREFA DO QUADRO: Migrar dados\n\nColuna atual: A fazer\n\nTabela clientes\n\n' +
        'Comentários:\n- Usuário: Use o banco novo\n- Ana: Feito em parte\n\nId do card: k1',
    );
  });

  it('leaves out an empty description and the comments when there are none', () => {
    expect(boardTaskText(testCard('k2', 'c1'), 'Revisão', 'Revisar', '  ')).toBe(
      'TAREFA DO QUADRO: Revisar\n\nColuna atual: Revisão\n\nId do card: k2',
    );
  });
});
