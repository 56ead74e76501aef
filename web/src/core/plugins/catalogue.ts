// Which catalogue entries the category buttons and the search field leave shown.
import { lowerPt } from '../text';

export const CATALOGUE_CATEGORIES = ['Todos', 'Navegação', 'Contexto', 'Projeto', 'Dados', 'Automação'] as const;
export type CatalogueCategory = (typeof CATALOGUE_CATEGORIES)[number];

export interface CatalogueText {
  name: string;
  category: string;
  description: string;
  tags: readonly string[];
}

// An entry of the chosen category whose name, description and tags hold the search text.
export function catalogueShown<Entry extends CatalogueText>(entries: readonly Entry[], category: CatalogueCategory, search: string): Entry[] {
  const wanted = lowerPt(search);
  return entries.filter(
    (entry) =>
      (category === 'Todos' || entry.category === category) &&
      lowerPt(`${entry.name} ${entry.description} ${entry.tags.join(' ')}`).includes(wanted),
  );
}
