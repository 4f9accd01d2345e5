// The types of service-text-sources.mjs, for the tests that import it.
export interface CppLiteral {
  text: string;
  line: number;
  before: string;
  after: string;
}
export interface ServiceTextSource {
  text: string;
  parts: string[];
  file: string;
  line: number;
  before: string;
  after: string;
}
export const HUNGARIAN_LETTER: RegExp;
export function looksHungarian(text: string): boolean;
export function cppLiterals(source: string): CppLiteral[];
export function fixedParts(text: string): string[];
export function shownTexts(text: string): string[];
export function serviceTextSources(root?: string): ServiceTextSource[];
