// Pictures decoded by an image element and encoded by drawing on a canvas.
import type { ImageSurface, LoadedPicture } from '../core/images/image_surface';

export const canvasSurface: ImageSurface<HTMLImageElement & LoadedPicture> = {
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
