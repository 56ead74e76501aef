// The questions an agent asks the user in a permission request, and the
// answers built from the options chosen and the texts typed for each one.
import { flagOf, listOf, textOf, type Payload } from './payload';

export interface QuestionOption {
  label: string;
  description: string;
}

export interface AgentQuestion {
  id: string;
  header: string;
  question: string;
  multiSelect: boolean;
  options: QuestionOption[];
  allowOther: boolean;
  secret: boolean;
}

// Chosen option labels and the typed free answer, by question id.
export interface QuestionsState {
  chosen: Record<string, string[]>;
  typed: Record<string, string>;
}

export type Answers = Record<string, string[]>;

export const EMPTY_QUESTIONS_STATE: QuestionsState = { chosen: {}, typed: {} };

export const SKIP_ANSWER = 'O usuário preferiu não responder. Decida você e diga o que escolheu.';

// Number keys reach only the first nine options.
const NUMBERED_OPTIONS = 9;

const isPayload = (value: unknown): value is Payload => typeof value === 'object' && value !== null && !Array.isArray(value);

// Leniently read: a field of the wrong type counts as empty.
export function readQuestions(value: unknown): AgentQuestion[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isPayload).map((item) => ({
    id: textOf(item, 'id'),
    header: textOf(item, 'header'),
    question: textOf(item, 'question'),
    multiSelect: flagOf(item, 'multiSelect'),
    options: listOf(item, 'options')
      .filter(isPayload)
      .map((option) => ({ label: textOf(option, 'label'), description: textOf(option, 'description') })),
    allowOther: flagOf(item, 'allowOther'),
    secret: flagOf(item, 'secret'),
  }));
}

// The chosen labels, then the typed answer when it is not blank.
export function questionValues(question: AgentQuestion, state: QuestionsState): string[] {
  const typed = state.typed[question.id] ?? '';
  return [...(state.chosen[question.id] ?? []), ...(typed.trim() ? [typed] : [])];
}

export function chooseOption(state: QuestionsState, question: AgentQuestion, label: string): QuestionsState {
  const chosen = state.chosen[question.id] ?? [];
  if (question.multiSelect) {
    const next = chosen.includes(label) ? chosen.filter((entry) => entry !== label) : [...chosen, label];
    return { ...state, chosen: { ...state.chosen, [question.id]: next } };
  }
  return { chosen: { ...state.chosen, [question.id]: [label] }, typed: { ...state.typed, [question.id]: '' } };
}

// Typing a single-select question's own answer replaces its chosen option.
export function typeAnswer(state: QuestionsState, question: AgentQuestion, text: string): QuestionsState {
  const typed = { ...state.typed, [question.id]: text };
  if (question.multiSelect || text === '') return { ...state, typed };
  return { chosen: { ...state.chosen, [question.id]: [] }, typed };
}

export const answeredCount = (questions: AgentQuestion[], state: QuestionsState) =>
  questions.filter((question) => questionValues(question, state).length > 0).length;

export const isComplete = (questions: AgentQuestion[], state: QuestionsState) =>
  answeredCount(questions, state) === questions.length;

export const answersOf = (questions: AgentQuestion[], state: QuestionsState): Answers =>
  Object.fromEntries(questions.map((question) => [question.id, questionValues(question, state)]));

export const skipAnswers = (questions: AgentQuestion[]): Answers =>
  Object.fromEntries(questions.map((question) => [question.id, [SKIP_ANSWER]]));

// The form's title and, with several questions, how many have values.
export function questionsHeading(questions: AgentQuestion[], state: QuestionsState) {
  if (questions.length === 1) return { title: 'O agente tem uma pergunta', progress: '' };
  return {
    title: 'O agente tem perguntas',
    progress: `${answeredCount(questions, state)} de ${questions.length} respondidas`,
  };
}

// A check for a chosen option; a number for the first nine options when the
// form holds one question, since only then do number keys choose.
export function optionMark(questions: AgentQuestion[], chosen: boolean, index: number): string {
  if (chosen) return '✓';
  return questions.length === 1 && index < NUMBERED_OPTIONS ? String(index + 1) : '';
}

// The option index that a key press chooses, or -1.
export function numberKeyOption(
  questions: AgentQuestion[],
  key: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean },
): number {
  if (questions.length !== 1 || key.ctrlKey || key.metaKey || key.altKey) return -1;
  if (!/^[1-9]$/.test(key.key)) return -1;
  const index = Number(key.key) - 1;
  return index < Math.min(questions[0].options.length, NUMBERED_OPTIONS) ? index : -1;
}
