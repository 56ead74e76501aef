// The shell's file and folder pickers; each gives the chosen path or null.
import { openDialog } from './bridge';

export function pickFolder(title = 'Escolher pasta do projeto', start?: string): Promise<string | null> {
  return openDialog({ save: false, directory: true, title, defaultPath: start || null });
}

export function pickFile(title: string, start?: string): Promise<string | null> {
  return openDialog({ save: false, directory: false, title, defaultPath: start || null });
}
