// An async iterable fed by push(); end() finishes it once it is drained.
export class AsyncQueue {
  #items = [];
  #waiting = null;
  #ended = false;

  push(item) {
    if (this.#ended) return;
    if (this.#waiting) {
      this.#waiting({ value: item, done: false });
      this.#waiting = null;
    } else {
      this.#items.push(item);
    }
  }

  end() {
    this.#ended = true;
    if (this.#waiting) this.#waiting({ value: undefined, done: true });
    this.#waiting = null;
  }

  [Symbol.asyncIterator]() {
    return {
      next: () => {
        if (this.#items.length) return Promise.resolve({ value: this.#items.shift(), done: false });
        if (this.#ended) return Promise.resolve({ value: undefined, done: true });
        return new Promise((resolve) => {
          this.#waiting = resolve;
        });
      },
      return: () => {
        this.end();
        return Promise.resolve({ value: undefined, done: true });
      },
    };
  }
}
