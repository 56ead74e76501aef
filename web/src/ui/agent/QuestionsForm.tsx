// The questions an agent asks before it goes on: options to choose, a free
// answer where allowed, and the answers handed back all at once.
import { HelpCircle } from 'lucide-react';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import {
  answersOf,
  chooseOption,
  EMPTY_QUESTIONS_STATE,
  isComplete,
  numberKeyOption,
  optionMark,
  questionsHeading,
  skipAnswers,
  typeAnswer,
  type AgentQuestion,
  type Answers,
  type QuestionsState,
} from '../../core/agent/questions';
import { isTypingTarget } from '../common/typing_target';

interface Props {
  questions: AgentQuestion[];
  // Called once per answer; the form stays disabled until it settles.
  onAnswer: (answers: Answers) => Promise<void>;
}

export function QuestionsForm({ questions, onAnswer }: Props) {
  const [state, setState] = useState<QuestionsState>(EMPTY_QUESTIONS_STATE);
  const [answering, setAnswering] = useState(false);
  const form = useRef<HTMLFormElement>(null);
  const { title, progress } = questionsHeading(questions, state);

  const answer = async (answers: Answers) => {
    setAnswering(true);
    try {
      await onAnswer(answers);
    } finally {
      setAnswering(false);
    }
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!answering && isComplete(questions, state)) void answer(answersOf(questions, state));
  };

  // A block body: scrolling may answer with a promise, which an effect must not return.
  useEffect(() => {
    form.current?.scrollIntoView?.({ block: 'nearest' });
  }, []);

  // Number keys choose while nothing else holds the keyboard, or the form does.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isTypingTarget(event.target)) return;
      const target = event.target;
      if (target instanceof Node && target !== document.body && !form.current?.contains(target)) return;
      const index = numberKeyOption(questions, event);
      if (index < 0) return;
      event.preventDefault();
      setState((current) => chooseOption(current, questions[0], questions[0].options[index].label));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [questions]);

  return (
    <form ref={form} className="approval-prompt questions-form nodrag nopan" aria-label={title} onSubmit={submit}>
      <header>
        <HelpCircle size={14} aria-hidden /> {title}
        {progress && <span className="muted">{progress}</span>}
      </header>
      {questions.map((question) => (
        <QuestionView
          key={question.id}
          question={question}
          questions={questions}
          state={state}
          onChoose={(label) => setState((current) => chooseOption(current, question, label))}
          onType={(text) => setState((current) => typeAnswer(current, question, text))}
        />
      ))}
      <footer>
        <span className="muted">O agente aguarda sua resposta para continuar.</span>
        <button type="button" className="btn-secondary" disabled={answering} onClick={() => void answer(skipAnswers(questions))}>
          Pular
        </button>
        <button type="submit" className="btn-primary" disabled={answering || !isComplete(questions, state)}>
          Responder
        </button>
      </footer>
    </form>
  );
}

interface QuestionProps {
  question: AgentQuestion;
  questions: AgentQuestion[];
  state: QuestionsState;
  onChoose: (label: string) => void;
  onType: (text: string) => void;
}

function QuestionView({ question, questions, state, onChoose, onType }: QuestionProps) {
  const chosen = state.chosen[question.id] ?? [];
  const multi = question.multiSelect;
  return (
    <div className="question">
      <div>
        {question.header && <span className="badge">{question.header}</span>} <strong>{question.question}</strong>
      </div>
      {multi && <span className="muted small">Escolha uma ou mais</span>}
      {question.options.length > 0 && (
        <div className="choice-row" role={multi ? 'group' : 'radiogroup'} aria-label={question.question}>
          {question.options.map((option, index) => {
            const on = chosen.includes(option.label);
            return (
              <button
                key={`${index}-${option.label}`}
                type="button"
                role={multi ? 'checkbox' : 'radio'}
                aria-checked={on}
                className={`choice${on ? ' chosen' : ''}`}
                title={option.description || undefined}
                onClick={() => onChoose(option.label)}
              >
                <span className="option-mark" aria-hidden>
                  {optionMark(questions, on, index)}
                </span>{' '}
                {option.label}
                {option.description && <span className="muted small"> · {option.description}</span>}
              </button>
            );
          })}
        </div>
      )}
      {question.allowOther && (
        <input
          type={question.secret ? 'password' : 'text'}
          aria-label={`Resposta para: ${question.question}`}
          placeholder={question.options.length > 0 ? 'Outra resposta…' : 'Sua resposta…'}
          value={state.typed[question.id] ?? ''}
          onChange={(event) => onType(event.target.value)}
        />
      )}
    </div>
  );
}
