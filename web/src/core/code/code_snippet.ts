// A selected range of lines as handed to an agent's prompt: its reference and
// a fenced block tagged with the file's extension.
export interface LineSelection {
  from: number;
  to: number;
  text: string;
}

export const snippetReference = (path: string, { from, to }: LineSelection) =>
  from === to ? `${path}:${from}` : `${path}:${from}-${to}`;

// The extension in lower case when it is made of letters and digits only.
export function fenceTag(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  if (dot < 0) return '';
  const extension = name.slice(dot + 1).toLowerCase();
  return /^[\p{L}\p{N}]+$/u.test(extension) ? extension : '';
}

export const snippetText = (path: string, selection: LineSelection) =>
  `${snippetReference(path, selection)}\n\`\`\`${fenceTag(path)}\n${selection.text}\n\`\`\``;
