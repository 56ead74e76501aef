import { describe, expect, it } from 'vitest';
import {
  answersOf,
  chooseOption,
  EMPTY_QUESTIONS_STATE,
  isComplete,
  numberKeyOption,
  optionMark,
  questionsHeading,
  readQuestions,
  SKIP_ANSWER,
  skipAnswers,
  typeAnswer,
  type AgentQuestion,
  type QuestionsState,
} from './questions';

const question = (id: string, overrides: Partial<AgentQuestion> = {}): AgentQuestion => ({
  id,
  header: '',
  question: `Pergunta ${id}?`,
  multiSelect: false,
  options: ['A', 'B', 'C'].map((label) => ({ label, description: '' })),
  allowOther: true,
  secret: false,
  ...overrides,
});

type Step = ['choose' | 'type', string];
const run = (target: AgentQuestion, steps: Step[], state: QuestionsState = EMPTY_QUESTIONS_STATE) =>
  steps.reduce((current, [kind, value]) =>
    kind === 'choose' ? chooseOption(current, target, value) : typeAnswer(current, target, value), state);

describe('reading the questions of a request', () => {
  it('reads each field leniently and drops entries that are not objects', () => {
    const read = readQuestions([
      { id: 'q1', header: 'Banco', question: 'Qual?', multiSelect: true, options: [{ label: 'pg', description: 'rápido' }, 3], allowOther: true, secret: true },
      { id: 7, question: ['x'], multiSelect: 'sim', options: 'nenhuma' },
      'solta',
    ]);
    expect(read).toEqual([
      { id: 'q1', header: 'Banco', question: 'Qual?', multiSelect: true, options: [{ label: 'pg', description: 'rápido' }], allowOther: true, secret: true },
      { id: '', header: '', question: '', multiSelect: false, options: [], allowOther: false, secret: false },
    ]);
  });

  it('gives no questions for anything but a list', () => {
    expect([readQuestions(undefined), readQuestions({ id: 'q' })]).toEqual([[], []]);
  });
});

describe('choosing and typing answers', () => {
  const single = question('s');
  const multi = question('m', { multiSelect: true });

  it.each<{ name: string; target: AgentQuestion; steps: Step[]; values: string[] }>([
    { name: 'single: a later choice replaces the earlier one', target: single, steps: [['choose', 'A'], ['choose', 'B']], values: ['B'] },
    { name: 'single: choosing clears the typed answer', target: single, steps: [['type', 'outra'], ['choose', 'C']], values: ['C'] },
    { name: 'single: typing clears the choice', target: single, steps: [['choose', 'A'], ['type', 'minha']], values: ['minha'] },
    { name: 'single: emptying the field keeps nothing', target: single, steps: [['choose', 'A'], ['type', 'x'], ['type', '']], values: [] },
    { name: 'multi: choices toggle', target: multi, steps: [['choose', 'A'], ['choose', 'B'], ['choose', 'A']], values: ['B'] },
    { name: 'multi: chosen labels, then the typed text', target: multi, steps: [['type', ' livre '], ['choose', 'C'], ['choose', 'A']], values: ['C', 'A', ' livre '] },
    { name: 'a blank typed answer is no value', target: multi, steps: [['type', '   ']], values: [] },
  ])('$name', ({ target, steps, values }) => {
    expect(answersOf([target], run(target, steps))).toEqual({ [target.id]: values });
  });

  it('counts answered questions and completes only when every one has a value', () => {
    const questions = [question('q1'), question('q2', { options: [] })];
    const one = run(questions[0], [['choose', 'A']]);
    expect([questionsHeading(questions, one), isComplete(questions, one)]).toEqual([
      { title: 'O agente tem perguntas', progress: '1 de 2 respondidas' },
      false,
    ]);
    const both = run(questions[1], [['type', 'sim']], one);
    expect([isComplete(questions, both), answersOf(questions, both)]).toEqual([true, { q1: ['A'], q2: ['sim'] }]);
  });

  it('names one question without a count', () => {
    expect(questionsHeading([single], EMPTY_QUESTIONS_STATE)).toEqual({ title: 'O agente tem uma pergunta', progress: '' });
  });

  it('skipping answers every question, the answered ones too, with the skip sentence', () => {
    expect(skipAnswers([question('q1'), question('q2')])).toEqual({ q1: [SKIP_ANSWER], q2: [SKIP_ANSWER] });
  });
});

describe('option numbers and number keys', () => {
  const ten = question('t', { options: Array.from({ length: 10 }, (_, i) => ({ label: `o${i}`, description: '' })) });

  it.each([
    { name: 'one question numbers its first nine options', questions: [ten], chosen: false, index: 8, mark: '9' },
    { name: 'the tenth option has no number', questions: [ten], chosen: false, index: 9, mark: '' },
    { name: 'a chosen option shows a check', questions: [ten], chosen: true, index: 0, mark: '✓' },
    { name: 'with two questions, no numbers', questions: [ten, question('x')], chosen: false, index: 0, mark: '' },
  ])('$name', ({ questions, chosen, index, mark }) => {
    expect(optionMark(questions, chosen, index)).toBe(mark);
  });

  const press = (key: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey', boolean>> = {}) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    ...mods,
  });
  it.each([
    { name: '2 chooses the second option', questions: [question('q')], key: press('2'), index: 1 },
    { name: 'a number past the options does nothing', questions: [question('q')], key: press('4'), index: -1 },
    { name: '0 does nothing', questions: [question('q')], key: press('0'), index: -1 },
    { name: 'Ctrl+1 does nothing', questions: [question('q')], key: press('1', { ctrlKey: true }), index: -1 },
    { name: 'Alt+1 does nothing', questions: [question('q')], key: press('1', { altKey: true }), index: -1 },
    { name: 'with two questions keys do nothing', questions: [question('q'), question('r')], key: press('1'), index: -1 },
  ])('$name', ({ questions, key, index }) => {
    expect(numberKeyOption(questions, key)).toBe(index);
  });
});
