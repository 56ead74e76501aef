// A new chat card's size and the smallest it can be resized to.
export const CHAT_SIZE = { width: 420, height: 520 };
export const CHAT_MIN_SIZE = { width: 320, height: 360 };
