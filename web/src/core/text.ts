// Counted words and numbers in Brazilian Portuguese.

// Made when first needed: loading the locale's number data takes a while, and
// the counts the first screen shows are small whole numbers, written alike
// without it.
let numbers: Intl.NumberFormat | undefined;

export function formatNumber(value: number): string {
  if (Number.isInteger(value) && Math.abs(value) < 1000) return String(value);
  numbers ??= new Intl.NumberFormat('pt-BR');
  return numbers.format(value);
}

// The singular only for exactly 1; 0 takes the plural.
export function counted(count: number, singular: string, plural: string): string {
  return `${formatNumber(count)} ${count === 1 ? singular : plural}`;
}

// Names in a sentence: "a", "a e b", "a, b e c".
export function namesList(names: string[]): string {
  return names.length > 1 ? `${names.slice(0, -1).join(', ')} e ${names[names.length - 1]}` : (names[0] ?? '');
}

// Lower case by the Brazilian Portuguese rules, for searches and type-ahead.
export function lowerPt(text: string): string {
  return text.toLocaleLowerCase('pt-BR');
}
