// A permission request that carries questions: its form, answered through the
// coordinator; a failed answer keeps the form for another try.
import { useMemo } from 'react';
import { agent_permission } from '../../core/commands/agents';
import { errorText } from '../../core/error_text';
import { textOf, type Payload } from '../../core/agent/payload';
import { readQuestions, type Answers } from '../../core/agent/questions';
import { QuestionsForm } from './QuestionsForm';

interface Props {
  id: string;
  approval: Payload;
  onAnswered: (requestId: unknown) => void;
  onError: (text: string) => void;
}

export function QuestionsFormPrompt({ id, approval, onAnswered, onError }: Props) {
  const requestId = textOf(approval, 'requestId');
  const questions = useMemo(() => readQuestions(approval.questions), [approval.questions]);
  const answer = async (answers: Answers) => {
    try {
      await agent_permission(id, requestId, answers);
      onAnswered(approval.requestId);
    } catch (error) {
      onError(errorText(error));
    }
  };
  // A fresh form for every request.
  return <QuestionsForm key={requestId} questions={questions} onAnswer={answer} />;
}
