// A smaller JPEG copy of an image, for previews, chat history and reducing
// images over the size limit.
import type { ImageAttachment } from '../commands/agents';
import type { ImageSurface } from './image_surface';

export const UNREADABLE_IMAGE = 'Não foi possível ler a imagem.';

// Small enough to travel as it is when it needs no shrinking.
const UNCHANGED_DATA_LENGTH = 120_000;

export async function image_scale(
  image: ImageAttachment,
  surface: ImageSurface,
  largest = 720,
  quality = 0.78,
): Promise<ImageAttachment> {
  let picture;
  try {
    picture = await surface.load(`data:${image.mediaType};base64,${image.data}`);
  } catch {
    throw new Error(UNREADABLE_IMAGE);
  }
  const factor = Math.min(1, largest / Math.max(picture.width, picture.height));
  if (factor === 1 && image.data.length < UNCHANGED_DATA_LENGTH) return image;
  const size = (side: number) => Math.max(1, Math.round(side * factor));
  const data = await surface.jpeg(picture, size(picture.width), size(picture.height), quality);
  return data === null ? image : { name: image.name, mediaType: 'image/jpeg', data };
}
