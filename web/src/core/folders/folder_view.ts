// What a folder card shows of its summary: the files line and how many of
// its PDFs have searchable text.
import { counted } from '../text';

export interface FolderSummary {
  exists: boolean;
  isFile: boolean;
  files: number;
  truncated: boolean;
  names: string[];
  pdfs: number;
  indexed: number;
}

// What an indexing did: its PDFs whose text could not be extracted are
// tried again by the next one, and `problem` says why (empty when none).
export interface FolderIndex {
  pdfs: number;
  indexed: number;
  failed: number;
  problem: string;
}

// A summary as the shell holds it: indexing while it extracts that path's
// PDFs, and what its last indexing could not extract.
export interface FolderInfo extends FolderSummary {
  indexing: boolean;
  problem: string;
}

export function pdfText(info: FolderInfo): string {
  if (info.pdfs === 0) return '';
  if (info.indexing) return 'extraindo texto dos PDFs…';
  if (info.indexed < info.pdfs) return `${info.indexed} de ${info.pdfs} PDFs pesquisáveis`;
  return info.pdfs === 1 ? '1 PDF pesquisável' : `${info.pdfs} PDFs pesquisáveis`;
}

export function filesText(info: FolderInfo): string {
  const files = info.files === 0 ? 'Pasta vazia' : `${info.files}${info.truncated ? '+' : ''} ${info.files === 1 ? 'arquivo' : 'arquivos'}`;
  const pdfs = pdfText(info);
  return pdfs ? `${files} · ${pdfs}` : files;
}

export const consultText = (linked: number) =>
  linked === 0 ? 'Ligue a um terminal para dar acesso' : counted(linked, 'instância consulta', 'instâncias consultam');
