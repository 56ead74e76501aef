// Reading, decoding and JPEG encoding of pictures. The page uses the web view's
// (host/canvas_image_surface); tests hand in their own surface so the sizing
// rules run without one.
import type { PickedFile } from '../commands/agents';

export interface LoadedPicture {
  width: number;
  height: number;
}

export interface ImageSurface<P extends LoadedPicture = LoadedPicture> {
  // The file's bytes as base64; rejects when the file cannot be read.
  read(file: PickedFile): Promise<string>;
  // Rejects when the data is not a picture the page can decode.
  load(dataUrl: string): Promise<P>;
  // Base64 JPEG data of the picture drawn at the size on white, or null when
  // the page has no drawing surface.
  jpeg(picture: P, width: number, height: number, quality: number): Promise<string | null>;
}
