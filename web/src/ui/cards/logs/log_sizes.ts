import type { Size } from '../../../core/model/types';

export const LOG_SIZE: Size = { width: 560, height: 380 };
export const LOG_MIN_SIZE: Size = { width: 380, height: 260 };
