import { describe, expect, it } from 'vitest';
import { createEditClock, heldField, heldLeft, heldStored, heldText, heldTyped, heldWrite } from './held_edit';

const never = () => {
  throw new Error('the time of arrival is not asked for');
};

describe('the edit clock', () => {
  it('follows the wall clock, and never runs behind an edit time it saw or its own last', () => {
    let wall = 1000;
    const clock = createEditClock(() => wall);
    expect(clock.now()).toBe(1000);
    clock.saw(5000);
    expect(clock.now()).toBe(5001);
    // The machine's clock set back: the page's next edit is still not the earlier one.
    wall = 10;
    expect(clock.now()).toBe(5001);
    clock.saw(undefined);
    wall = 9000;
    expect(clock.now()).toBe(9000);
  });
});

describe('a held field', () => {
  it('takes every later stored value while the user has not typed since it last showed one, focused or not', () => {
    let field = heldField('Pedidos');
    field = heldStored(field, { value: 'Pedidos 2A' }, never).field;
    field = heldStored(field, { value: 'Pedidos 2A 2B' }, never).field;
    expect(heldText(field, String)).toBe('Pedidos 2A 2B');
  });

  it('once typed in, shows the text as typed while it makes the value held or stored', () => {
    let field = heldTyped(heldField('loja'), 'loja ', 'loja', 10);
    field = heldStored(field, { value: 'loja' }, never).field;
    expect([heldText(field, String), field.held]).toEqual(['loja ', null]);
    // Left: the stored value shows as stored.
    expect(heldText(heldLeft(field), String)).toBe('loja');
    // Left before the store took it: the stored value shows once it does.
    const left = heldLeft(heldTyped(heldField('loja'), 'loja e mais ', 'loja e mais', 20));
    expect(heldText(left, String)).toBe('loja e mais ');
    expect(heldText(heldStored(left, { value: 'loja e mais' }, never).field, String)).toBe('loja e mais');
  });

  it('keeps an edit whose last key is later than a stored change, and the held edit is then made over it', () => {
    let field = heldTyped(heldField('a'), 'a-mine', 'a-mine', 20);
    const taken = heldStored(field, { value: 'a-theirs', at: 10 }, never);
    field = taken.field;
    expect([taken.yielded, heldText(field, String), field.shown, field.held?.from]).toEqual([false, 'a-mine', 'a-theirs', 'a']);
  });

  it('gives way to a stored change later than its last key, and says so once', () => {
    const field = heldTyped(heldField('a'), 'a-mine', 'a-mine', 20);
    const taken = heldStored(field, { value: 'a-theirs', at: 30 }, never);
    expect([taken.yielded, heldText(taken.field, String), taken.field.held]).toEqual([true, 'a-theirs', null]);
    expect(heldStored(taken.field, { value: 'a-theirs', at: 30 }, never).yielded).toBe(false);
  });

  it('times a stored change of unknown time as it arrives', () => {
    const field = heldTyped(heldField('a'), 'a-mine', 'a-mine', 20);
    expect(heldStored(field, { value: 'a-theirs' }, () => 25).yielded).toBe(true);
  });

  it('is told when the edit it stored is replaced by one made without sight of it, and not when one made over it follows', () => {
    let field = heldTyped(heldField(''), 'mine', 'mine', 20);
    field = heldStored(field, { value: 'mine', at: 20 }, never).field;
    expect(heldStored(field, { value: 'theirs', at: 30, replaced: [5, 20] }, never).yielded).toBe(true);
    expect(heldStored(field, { value: 'mine and theirs', at: 30 }, never).yielded).toBe(false);
  });
});

describe('a held edit written', () => {
  it.each([
    ['over the value it was typed over: written', 'seen', undefined, { write: true, replaces: false, yielded: false }],
    ['over a change made before its last key: written, replacing it', 'theirs', 10, { write: true, replaces: true, yielded: false }],
    ['over a change of unknown time: written, replacing it', 'theirs', undefined, { write: true, replaces: true, yielded: false }],
    ['over a change made after its last key: not written, it gives way', 'theirs', 30, { write: false, replaces: false, yielded: true }],
    ['where the store holds it already: nothing', 'mine', 30, { write: false, replaces: false, yielded: false }],
  ])('%s', (_name, now, nowAt, expected) => expect(heldWrite({ value: 'mine', from: 'seen', at: 20 }, now, nowAt)).toEqual(expected));
});
