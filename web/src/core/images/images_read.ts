// Reading picked, dropped or pasted images into attachments, reducing any over
// the size limit.
import type { ImageAttachment } from '../commands/agents';
import { image_scale, UNREADABLE_IMAGE } from './image_scale';
import { canvasSurface, type ImageSurface } from './image_surface';

export const ACCEPTED_IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];
export const MAX_IMAGE_BYTES = 5_242_880;
const MAX_NAME_LENGTH = 255;
const REDUCE_QUALITY = 0.85;
const REDUCE_SIDES = [4096, 3072, 2048, 1536, 1024];

export const image_is_accepted = (file: { type: string }): boolean => ACCEPTED_IMAGE_TYPES.includes(file.type);

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    try {
      const reader = new FileReader();
      reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('read')));
      reader.onerror = () => reject(new Error('read'));
      reader.readAsDataURL(file);
    } catch (error) {
      reject(error);
    }
  });
}

const decodedBytes = (image: ImageAttachment) => (image.data.length * 3) / 4;

async function reduce(image: ImageAttachment, surface: ImageSurface): Promise<ImageAttachment> {
  for (const side of REDUCE_SIDES) {
    const scaled = await image_scale(image, side, REDUCE_QUALITY, surface);
    if (decodedBytes(scaled) <= MAX_IMAGE_BYTES) return scaled;
  }
  throw new Error(`Não deu para reduzir ${image.name} para menos de 5 MB.`);
}

async function readOne(file: File, surface: ImageSurface): Promise<ImageAttachment> {
  if (!image_is_accepted(file)) throw new Error('Use imagens PNG, JPEG, GIF ou WebP.');
  let url;
  try {
    url = await readDataUrl(file);
  } catch {
    throw new Error(UNREADABLE_IMAGE);
  }
  const image = { name: file.name.slice(0, MAX_NAME_LENGTH), mediaType: file.type, data: url.slice(url.indexOf(',') + 1) };
  return file.size > MAX_IMAGE_BYTES ? reduce(image, surface) : image;
}

// All or nothing: the first file that fails fails the whole list.
export async function images_read(files: readonly File[], surface: ImageSurface = canvasSurface): Promise<ImageAttachment[]> {
  const images: ImageAttachment[] = [];
  for (const file of files) images.push(await readOne(file, surface));
  return images;
}
