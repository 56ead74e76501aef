// Texts made from a card: the task an agent gets from "Enviar para…", and a
// comment as shown, without the outcome marker an agent may open it with.
import { isAgentAuthor, type Card } from './types';

// "KESTROVA_" and capitals, maybe wrapped in asterisks or backticks, alone on the first line.
const OUTCOME_MARKER = /^[*`]*KESTROVA_[A-Z_]+[*`]*[ \t\r]*(?:\n|$)/;

export const commentShown = (text: string): string => text.replace(OUTCOME_MARKER, '');

// `title` and `description` as typed in the card's modal.
export function boardTaskText(card: Card, columnName: string, title: string, description: string): string {
  const paragraphs = [`TAREFA DO QUADRO: ${title}`, `Coluna atual: ${columnName}`];
  if (description.trim()) paragraphs.push(description);
  if (card.comments.length) {
    const lines = card.comments.map((comment) => `- ${isAgentAuthor(comment.author) ? comment.author.name : 'Usuário'}: ${comment.text}`);
    paragraphs.push(['Comentários:', ...lines].join('\n'));
  }
  paragraphs.push(`Id do card: ${card.id}`);
  return paragraphs.join('\n\n');
}
