// The choosers of a folder or a file: the system's dialog in the desktop
// window, the page's path prompt in serve mode; each gives the path or null.
import { pickPath } from './path_prompt';

export function pickFolder(title = 'Escolher pasta do projeto', start?: string): Promise<string | null> {
  return pickPath({ save: false, directory: true, title, defaultPath: start || null });
}

export function pickFile(title: string, start?: string): Promise<string | null> {
  return pickPath({ save: false, directory: false, title, defaultPath: start || null });
}
