// Counted words and numbers in Brazilian Portuguese.
const numbers = new Intl.NumberFormat('pt-BR');

export function formatNumber(value: number): string {
  return numbers.format(value);
}

// The singular only for exactly 1; 0 takes the plural.
export function counted(count: number, singular: string, plural: string): string {
  return `${formatNumber(count)} ${count === 1 ? singular : plural}`;
}

// Lower case by the Brazilian Portuguese rules, for searches and type-ahead.
export function lowerPt(text: string): string {
  return text.toLocaleLowerCase('pt-BR');
}
