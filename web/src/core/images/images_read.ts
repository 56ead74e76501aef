// Reading picked, dropped or pasted images into attachments, reducing any over
// the size limit.
import type { ImageAttachment, PickedFile } from '../commands/agents';
import { image_scale, UNREADABLE_IMAGE } from './image_scale';
import type { ImageSurface } from './image_surface';

export const ACCEPTED_IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];
export const MAX_IMAGE_BYTES = 5_242_880;
const MAX_NAME_LENGTH = 255;
const REDUCE_QUALITY = 0.85;
const REDUCE_SIDES = [4096, 3072, 2048, 1536, 1024];

export const image_is_accepted = (file: { type: string }): boolean => ACCEPTED_IMAGE_TYPES.includes(file.type);

const decodedBytes = (image: ImageAttachment) => (image.data.length * 3) / 4;

async function reduce(image: ImageAttachment, surface: ImageSurface): Promise<ImageAttachment> {
  for (const side of REDUCE_SIDES) {
    const scaled = await image_scale(image, surface, side, REDUCE_QUALITY);
    if (decodedBytes(scaled) <= MAX_IMAGE_BYTES) return scaled;
  }
  throw new Error(`Não deu para reduzir ${image.name} para menos de 5 MB.`);
}

async function readOne(file: PickedFile, surface: ImageSurface): Promise<ImageAttachment> {
  if (!image_is_accepted(file)) throw new Error('Use imagens PNG, JPEG, GIF ou WebP.');
  let data;
  try {
    data = await surface.read(file);
  } catch {
    throw new Error(UNREADABLE_IMAGE);
  }
  const image = { name: file.name.slice(0, MAX_NAME_LENGTH), mediaType: file.type, data };
  return file.size > MAX_IMAGE_BYTES ? reduce(image, surface) : image;
}

// All or nothing: the first file that fails fails the whole list.
export async function images_read(files: readonly PickedFile[], surface: ImageSurface): Promise<ImageAttachment[]> {
  const images: ImageAttachment[] = [];
  for (const file of files) images.push(await readOne(file, surface));
  return images;
}
