// Decoding and JPEG encoding of pictures. The page draws on a canvas; tests
// hand in their own surface so the sizing rules run without one.
export interface LoadedPicture {
  width: number;
  height: number;
}

export interface ImageSurface<P extends LoadedPicture = LoadedPicture> {
  // Rejects when the data is not a picture the page can decode.
  load(dataUrl: string): Promise<P>;
  // Base64 JPEG data of the picture drawn at the size on white, or null when
  // the page has no drawing surface.
  jpeg(picture: P, width: number, height: number, quality: number): Promise<string | null>;
}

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
