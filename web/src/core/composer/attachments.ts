// The composer's attachment step and what a send carries: images travel in the
// message, other files are saved first and travel as their stored paths.
import { attachment_save, type ImageAttachment, type PickedFile } from '../commands/agents';
import { image_scale } from '../images/image_scale';
import type { ImageSurface } from '../images/image_surface';
import { image_is_accepted, images_read } from '../images/images_read';

export const MAX_FILES = 10;
export const MAX_FILE_BYTES = 52_428_800;
const PREVIEW_SIDE = 320;

export interface SavedFile {
  path: string;
  name: string;
}

export interface Attachments {
  images: ImageAttachment[];
  files: SavedFile[];
}

// Checked before anything is read or saved; images do not count as files.
export function attachmentRefusal(chosen: readonly { type: string; size: number }[], filesAttached: number): string | null {
  const files = chosen.filter((file) => !image_is_accepted(file));
  if (files.length + filesAttached > MAX_FILES) return 'Você pode anexar até 10 arquivos por mensagem.';
  if (files.some((file) => file.size > MAX_FILE_BYTES)) return 'Cada arquivo pode ter até 50 MB.';
  return null;
}

// All or nothing: any failure rejects with its text and nothing is kept.
export async function attachmentsRead(
  instanceId: string,
  chosen: readonly PickedFile[],
  filesAttached: number,
  surface: ImageSurface,
): Promise<Attachments> {
  const refusal = attachmentRefusal(chosen, filesAttached);
  if (refusal) throw new Error(refusal);
  const images = await images_read(chosen.filter(image_is_accepted), surface);
  const files: SavedFile[] = [];
  for (const file of chosen.filter((entry) => !image_is_accepted(entry))) {
    const saved = await attachment_save<SavedFile>(instanceId, file);
    files.push({ path: saved.path, name: saved.name });
  }
  return { images, files };
}

// A message with only attachments still asks the agent something.
export function taskText(text: string, attachments: Attachments): string {
  const trimmed = text.trim();
  if (trimmed) return trimmed;
  return attachments.files.length > 0 ? 'Analise os arquivos anexados.' : 'Analise as imagens anexadas.';
}

// Small copies for the conversation view; an image whose copy fails is left out.
export async function imagePreviews(images: readonly ImageAttachment[], surface: ImageSurface): Promise<ImageAttachment[]> {
  const copies = await Promise.allSettled(images.map((image) => image_scale(image, surface, PREVIEW_SIDE)));
  return copies.flatMap((copy) => (copy.status === 'fulfilled' ? [copy.value] : []));
}
