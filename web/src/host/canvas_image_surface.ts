// Files read by the web view's file reader, pictures decoded by an image
// element and encoded by drawing on a canvas.
import type { PickedFile } from '../core/commands/agents';
import type { ImageSurface, LoadedPicture } from '../core/images/image_surface';

function readDataUrl(file: PickedFile): Promise<string> {
  return new Promise((resolve, reject) => {
    try {
      const reader = new FileReader();
      reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('read')));
      reader.onerror = () => reject(new Error('read'));
      // Every file the page reads is one the web view handed it.
      reader.readAsDataURL(file as File);
    } catch (error) {
      reject(error);
    }
  });
}

export const canvasSurface: ImageSurface<HTMLImageElement & LoadedPicture> = {
  async read(file) {
    const url = await readDataUrl(file);
    return url.slice(url.indexOf(',') + 1);
  },
  load(dataUrl) {
    return new Promise((resolve, reject) => {
      const picture = new Image();
      picture.onload = () => resolve(picture);
      picture.onerror = () => reject(new Error('decode'));
      picture.src = dataUrl;
    });
  },
  async jpeg(picture, width, height, quality) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) return null;
    // JPEG has no transparency: transparent areas become white.
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, width, height);
    context.drawImage(picture, 0, 0, width, height);
    const url = canvas.toDataURL('image/jpeg', quality);
    return url.startsWith('data:image/jpeg') ? url.slice(url.indexOf(',') + 1) : null;
  },
};
