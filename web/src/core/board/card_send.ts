// "Enviar para…": a card sent as a task to an agent instance. An instance whose
// session is closed is asked to open it, and the card goes once more when it is
// idle.
import { errorText } from '../error_text';

export interface CardSendSteps {
  send(): Promise<void>;
  openSession(): void;
  // true once the instance is idle; false on an error, its close or a timeout.
  waitUntilIdle(): Promise<boolean>;
}

const SESSION_CLOSED = /abra a sessão|encerrada/i;

export interface CardSent {
  sent: boolean;
  // The notice to show.
  notice: string;
}

export async function sendCard(name: string, steps: CardSendSteps): Promise<CardSent> {
  const failed = (error: unknown) => ({ sent: false, notice: `Não foi possível enviar para ${name}: ${errorText(error)}` });
  try {
    await steps.send();
  } catch (error) {
    if (!SESSION_CLOSED.test(errorText(error))) return failed(error);
    const idle = steps.waitUntilIdle();
    steps.openSession();
    if (!(await idle)) return failed(error);
    try {
      await steps.send();
    } catch (again) {
      return failed(again);
    }
  }
  return { sent: true, notice: `Card enviado para ${name}.` };
}
